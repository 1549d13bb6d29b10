// The signals that end a render: SIGINT, SIGTERM, SIGHUP and SIGPIPE only note that they
// came, and the render stops at the next block, or at once where it waits for a file,
// unwinding so the hidden output is removed.
#pragma once

namespace zuvRender {

// Without SA_RESTART, so a signal also ends an open or a read that waits, for instance
// on a FIFO with no writer.
void catchEndingSignals();
// libsndfile reads again after EINTR, so a read that waits, on a FIFO whose writer sends
// nothing, would resume: while an input is watched a signal puts /dev/null in its place,
// which ends that read. Unwatch before the descriptor is closed.
void watchInput(int fd);
void unwatchInput();
// The signal that came, or 0.
int endingSignal();
// Throws HostError saying what ended the render once one of the signals has come.
void stopIfSignalled();

}  // namespace zuvRender
