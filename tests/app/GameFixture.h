#pragma once
// A game folder and current directory for tests that build a game object
// on SDL's offscreen driver, with the engine options given as arguments.

#include "TempDirectory.h"
#include "platform/ProcessArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class GameFixture : public testing::Test {
protected:
    void useArguments(std::vector<std::string> extra)
    {
        std::vector<std::string> arguments{"sorvane", "--base", folder.path.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::vector<const char*> pointers;
        for (const std::string& argument : arguments)
            pointers.push_back(argument.c_str());
        platform::setProcessArguments(static_cast<int>(pointers.size()), pointers.data());
    }

    void SetUp() override { useArguments({}); }
    void TearDown() override { platform::setProcessArguments(0, nullptr); }

    TempDirectory folder{true};
};
