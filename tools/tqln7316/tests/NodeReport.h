// The rows of the CSV report that make-tables --report writes, one a node,
// as numbers, for tests that check the figures it gives.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tqln::tool::test {

struct NodeReport {
  std::string header;
  std::vector<std::vector<double>> rows;
};

NodeReport ReadNodeReport(const std::filesystem::path& path);

}  // namespace tqln::tool::test
