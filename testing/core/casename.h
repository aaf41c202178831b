#pragma once

#include <gtest/gtest.h>

#include <string>

// Names a row of a case table after its `name` field, so a failure reads as a phrase.
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& row) const {
        return row.param.name;
    }
};
