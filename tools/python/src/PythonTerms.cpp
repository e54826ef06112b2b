#include "tools/python/src/PythonTerms.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <vector>

#include "tools/tqln7316/synthesis/ModelParameterTable.h"

namespace tqln::python {
namespace {

enum class Takes { kNothing, kNumber, kChoice, kText };

struct Keyword {
  std::string name;
  Takes takes = Takes::kNumber;
  std::vector<std::string> choices;
};

// The command's options that a Python caller gives as keywords, by option:
// the models' from their table, the others named as the command names them.
const std::map<std::string, Keyword>& Keywords() {
  static const std::map<std::string, Keyword> keywords = [] {
    std::map<std::string, Keyword> k;
    for (const tool::ModelParameter& p : tool::ModelParameterTable()) {
      const Takes takes = p.kind == tool::ParameterKind::kNumber ? Takes::kNumber
                          : p.kind == tool::ParameterKind::kFlag ? Takes::kNothing
                          : p.choices.empty()                     ? Takes::kText
                                                                  : Takes::kChoice;
      k[p.option] = {p.keyword, takes, p.choices};
    }
    for (const char* flag :
         {"--force", "--strict", "--fit-only", "--drop-outliers", "--average-duplicates", "--accept-doubtful"}) {
      k[flag] = {"", Takes::kNothing, {}};
    }
    for (const char* number :
         {"--core", "--incidence-tolerance", "--threads", "--rays", "--seed", "--tolerance", "--skip-rows"}) {
      k[number] = {"", Takes::kNumber, {}};
    }
    for (const char* text : {"--columns", "--select", "--value-column", "--signature"}) k[text] = {"", Takes::kText, {}};
    k["--value"] = {"", Takes::kChoice, {"brdf", "btdf", "bsdf", "dsf", "reflectance-factor"}};
    k["--angles"] = {"", Takes::kChoice, {"deg", "rad"}};
    k["--fit"] = {"", Takes::kChoice, {"harvey-shack", "abg"}};
    k["--azimuth-convention"] = {"", Takes::kChoice, {"source", "detector"}};
    k["--layout"] = {"", Takes::kChoice, {"auto", "goniometer", "columns", "astm"}};
    k["--seeds"] = {"", Takes::kChoice, {"random", "sequential"}};
    k["--normal"] = {"", Takes::kChoice, {"+z", "-z"}};
    k["--model"] = {"", Takes::kChoice, tool::ModelNames()};
    for (auto& [option, keyword] : k) {
      if (!keyword.name.empty()) continue;
      keyword.name = option.substr(2);
      std::replace(keyword.name.begin(), keyword.name.end(), '-', '_');
    }
    return k;
  }();
  return keywords;
}

bool IsNumber(const std::string& token) {
  static const std::regex number(R"([-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?)");
  return std::regex_match(token, number);
}

// The keyword for an option and the word after it, and whether that word
// is the option's value.
std::string Said(const Keyword& k, const std::string& next, bool& tookNext) {
  tookNext = false;
  if (k.takes == Takes::kNothing) return k.name + "=True";
  if (k.takes == Takes::kNumber && IsNumber(next)) {
    tookNext = true;
    return k.name + "=" + next;
  }
  if (k.takes == Takes::kChoice && std::find(k.choices.begin(), k.choices.end(), next) != k.choices.end()) {
    tookNext = true;
    return k.name + "=\"" + next + "\"";
  }
  // A value written as a placeholder or a setting (N,K, COLUMN=VALUE,
  // 525nm), not a word of the sentence.
  const bool valueLike = !next.empty() && std::any_of(next.begin(), next.end(), [](unsigned char c) {
    return std::isdigit(c) || std::isupper(c) || c == '=' || c == ',';
  });
  if (k.takes == Takes::kText && valueLike) {
    tookNext = true;
    // The refractive index's placeholder, as Python gives an index.
    return k.name + "=" + (next == "N,K" ? std::string("(n, k)") : "\"" + next + "\"");
  }
  return k.name + "=";
}

}  // namespace

std::string InPythonTerms(const std::string& text) {
  // An option, the separator after it and the next word; trailing
  // punctuation stays outside the word.
  static const std::regex option(R"((--[A-Za-z][A-Za-z0-9-]*)( (-?[^\s,;:()\-][^\s,;:()]*(?:,[^\s,;:()]+)?))?)");
  std::string out;
  auto from = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
    const std::smatch& m = *it;
    const auto known = Keywords().find(m[1].str());
    if (known == Keywords().end()) continue;
    std::string next = m[3].str();
    std::string trailing;
    while (!next.empty() && (next.back() == '.' || next.back() == '\'')) {
      trailing.insert(trailing.begin(), next.back());
      next.pop_back();
    }
    bool tookNext = false;
    const std::string said = Said(known->second, next, tookNext);
    out.append(from, m[0].first);
    out += said;
    out += tookNext ? trailing : m[2].str();
    from = m[0].second;
  }
  out.append(from, text.cend());
  return out;
}

}  // namespace tqln::python
