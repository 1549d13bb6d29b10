// Writes the bundle's Zelvorn.ttl at build time from the parameter table and the effect's
// own answers: names, defaults, choices, the texts at each scale point and the version,
// so that none of them is written a second time for LV2. What only LV2 needs (comments,
// which numbers get a scale point) is kept here.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zuvParameters.h"
#include "zuvZelvorn.h"

namespace {

// LV2's own additions to a parameter; a Choice parameter's scale points are its choices.
struct Control {
  const char* comment;  // nullptr: none
  std::vector<float> points;
};

const Control kControls[] = {
    {nullptr, {}},
    {"Sweep speed and direction, shown as 200 × value − 100 %: falling below 0.5, still at "
     "0.5, rising above.",
     {0.0f, 0.25f, 0.5f, 0.7f, 0.75f, 1.0f}},
    {"Tone level, shown as 40 × value − 20 dB.", {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
};
static_assert(sizeof kControls / sizeof kControls[0] == kZuvNumParams, "one per parameter");

struct Audio {
  const char* direction;
  const char* symbol;
  const char* name;
};
const Audio kAudio[] = {{"InputPort", "in_l", "In L"},
                        {"InputPort", "in_r", "In R"},
                        {"OutputPort", "out_l", "Out L"},
                        {"OutputPort", "out_r", "Out R"}};

// The shortest decimal that reads back as the same float, always with a point: Turtle
// reads "1" as an integer.
std::string decimal(float v) {
  char text[32];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(v));
    if (std::strtof(text, nullptr) == v) break;
  }
  std::string s = text;
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string scalePoint(float value, const std::string& label, bool first) {
  return std::string(first ? "" : " , ") + "[\n\t\t\trdfs:label \"" + label +
         "\" ;\n\t\t\trdf:value " + decimal(value) + "\n\t\t]";
}

std::string port(const zuvParamInfo& p, const Control& c) {
  std::string s = "\t\ta lv2:InputPort ,\n\t\t\tlv2:ControlPort ;\n";
  s += "\t\tlv2:index " + std::to_string(p.index) + " ;\n";
  s += "\t\tlv2:symbol \"" + std::string(p.symbol) + "\" ;\n";
  s += "\t\tlv2:name \"" + std::string(p.plainName) + "\" ;\n";
  if (c.comment != nullptr) s += "\t\trdfs:comment \"" + std::string(c.comment) + "\" ;\n";
  s += "\t\tlv2:default " + decimal(p.defaultValue) + " ;\n";
  s += "\t\tlv2:minimum " + decimal(0.0f) + " ;\n\t\tlv2:maximum " + decimal(1.0f) + " ;\n";
  if (p.kind == zuvParamKind::Choice) s += "\t\tlv2:portProperty lv2:enumeration ;\n";
  s += "\t\tlv2:scalePoint ";
  if (p.kind == zuvParamKind::Choice) {
    for (int32_t k = 0; k < p.choiceCount; ++k)
      s += scalePoint(p.choices[k].representative, p.choices[k].text, k == 0);
  } else {
    for (size_t n = 0; n < c.points.size(); ++n) {
      char text[64];
      if (!zuvParamToText(p.index, c.points[n], text, sizeof text)) std::abort();
      const std::string unit = p.label;
      s += scalePoint(c.points[n], text + (unit.empty() ? "" : " " + unit), n == 0);
    }
  }
  return s + "\n";
}

std::string ttl() {
  zuvZelvorn fx;
  const std::string vendor = zuvZelvorn::kVendor;
  const int32_t version = fx.getVendorVersion();
  std::string s =
      "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
      "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
      "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
      "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
      "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";
  s += "<urn:zuv:project>\n\ta doap:Project ;\n\tdoap:name \"" + vendor +
       "\" ;\n\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name \"" + vendor +
       "\"\n\t] .\n\n";
  // The major version lives in the URI (a new major gets a new one); minor and micro
  // follow the vendor version, major x 1000 + minor x 100 + micro.
  s += "<urn:zuv:zelvorn>\n\ta lv2:Plugin ,\n\t\tlv2:GeneratorPlugin ;\n";
  s += "\tdoap:name \"" + std::string(zuvZelvorn::kEffectName) + "\" ;\n";
  s += "\tlv2:project <urn:zuv:project> ;\n";
  s += "\tlv2:minorVersion " + std::to_string(version / 100 % 10) + " ;\n";
  s += "\tlv2:microVersion " + std::to_string(version % 100) + " ;\n";
  s += "\trdfs:comment \"An endless glissando of eight sine partials an octave apart, output "
       "alone, ring-modulating the input, or mixed with it.\" ;\n";
  s += "\tlv2:optionalFeature lv2:hardRTCapable ;\n\tlv2:port [\n";
  for (int32_t i = 0; i < kZuvNumParams; ++i)
    s += (i == 0 ? "" : "\t] , [\n") + port(kZuvParams[i], kControls[i]);
  int32_t index = kZuvNumParams;
  for (const Audio& a : kAudio)
    s += "\t] , [\n\t\ta lv2:" + std::string(a.direction) + " ,\n\t\t\tlv2:AudioPort ;\n" +
         "\t\tlv2:index " + std::to_string(index++) + " ;\n\t\tlv2:symbol \"" + a.symbol +
         "\" ;\n\t\tlv2:name \"" + a.name + "\"\n";
  return s + "\t] .\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zuvLv2Ttl OUT.ttl\n");
    return 2;
  }
  const std::string text = ttl();
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
