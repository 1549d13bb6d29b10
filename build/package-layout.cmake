# Runs in CPack after staging, once per generator. The .deb keeps the staged tree (its
# copyright file carries the licence); the archive lifts each plug-in folder lib/<kind>
# to <kind>/, beside README.md and LICENSE, for copying into ~/.<kind>.
set(root ${CPACK_TEMPORARY_DIRECTORY})
if(CPACK_GENERATOR STREQUAL "DEB")
  file(REMOVE ${root}/usr/${CPACK_ZELVORN_DOC}/LICENSE)
else()
  file(GLOB kinds RELATIVE ${root}/lib ${root}/lib/*)
  foreach(kind ${kinds})
    file(RENAME ${root}/lib/${kind} ${root}/${kind})
  endforeach()
  foreach(doc README.md LICENSE)
    file(RENAME ${root}/${CPACK_ZELVORN_DOC}/${doc} ${root}/${doc})
  endforeach()
  file(REMOVE_RECURSE ${root}/lib ${root}/share)
endif()
