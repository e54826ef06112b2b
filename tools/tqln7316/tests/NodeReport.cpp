/*
 * Keeps a CSV file's first line as text and parses the rest into numbers; a file that can't be
 * opened gives an empty report.
 */
#include "tools/tqln7316/tests/NodeReport.h"

#include <fstream>
#include <sstream>

namespace tqln::tool::test {

NodeReport ReadNodeReport(const std::filesystem::path& path) {
  NodeReport report;
  std::ifstream csv(path);
  std::getline(csv, report.header);
  for (std::string line; std::getline(csv, line);) {
    std::stringstream fields(line);
    std::vector<double>& row = report.rows.emplace_back();
    // An empty field between commas makes std::stod throw, so later columns can't shift unnoticed.
    for (std::string field; std::getline(fields, field, ',');) row.push_back(std::stod(field));
  }
  return report;
}

}  // namespace tqln::tool::test
