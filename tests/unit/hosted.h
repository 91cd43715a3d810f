// Unit tests of code that calls the host: the recording host's service table is installed into the
// static library through DLLInitPrivate, so every forwarded call is answered and recorded.
#pragma once

#include "recording_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

class Hosted : public ::testing::Test {
protected:
    Hosted() { DLLInitPrivate(host.ServiceTable(), 7); }
    // Calls to unused slots and lists never handed back fail the test.
    void TearDown() override {
        EXPECT_THAT(host.Faults(), ::testing::IsEmpty());
        EXPECT_TRUE(host.airportLists.empty()) << "an airport list was not handed back";
        EXPECT_TRUE(host.navaidLists.empty()) << "a navaid list was not handed back";
    }

    RecordingHost host;
};
