#pragma once
// Reads a file of JSON lines back as the tests' witness: every line must be one whole JSON object.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/TempHome.h"

namespace testing_support {

inline std::vector<nlohmann::json> readJSONLines(const std::filesystem::path& file)
{
    std::vector<nlohmann::json> objects;
    std::istringstream in(readFile(file));
    std::string line;
    while (std::getline(in, line)) {
        auto object = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(object.is_object()) << "not a whole JSON object: " << line.substr(0, 200);
        objects.push_back(std::move(object));
    }
    return objects;
}

} // namespace testing_support
