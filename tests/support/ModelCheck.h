#pragma once

// Runs a RapidCheck property with the build's number of sequences
// (VX_MODEL_SEQUENCES, of up to about VX_MODEL_SIZE steps) inside the
// current GoogleTest test, printing the rate, and on a failure the seed
// with RapidCheck's shrunk sequence.

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>

namespace vxtest {

template <typename Property>
void checkModel(Property property) {
    auto params = rc::detail::configuration().testParams;
    params.maxSuccess = VX_MODEL_SEQUENCES;
    params.maxSize = VX_MODEL_SIZE;
    const auto info = ::testing::UnitTest::GetInstance()->current_test_info();
    rc::detail::TestMetadata metadata;
    metadata.id = std::string(info->test_suite_name()) + "/" + info->name();
    metadata.description = info->name();
    const auto started = std::chrono::steady_clock::now();
    const auto result = rc::detail::checkProperty(rc::detail::toProperty(property), metadata, params);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::ostringstream message;
    rc::detail::printResultMessage(result, message);
    if (!result.template is<rc::detail::SuccessResult>()) {
        FAIL() << "seed " << params.seed << "\n" << message.str();
    }
    std::cout << params.maxSuccess << " sequences in " << seconds << " s (" << params.maxSuccess / seconds
              << " a second), seed " << params.seed << "\n"
              << message.str() << std::endl;
}

}  // namespace vxtest
