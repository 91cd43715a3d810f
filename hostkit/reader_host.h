// The host for the instrument's file readers when they run linked in, without a simulator (fuzz
// targets, the data tools' checks): the readers ask only for legs, answered on a flat earth in the
// host's units (radians true, feet). Any other service is a fault that ends the process at once.
#pragma once

#include "host_services.h"
#include "service_table.h"

class ReaderHost : public HostServices {
public:
    ReaderHost() = default;
    ReaderHost(const ReaderHost&) = delete;
    ReaderHost& operator=(const ReaderHost&) = delete;

    // For the instrument's DLLInitPrivate.
    void* const* Slots() const { return table_.Slots(); }

    void UnexpectedSlot(int32_t slot) override;
    PolarVector* GetBearingDistance(PolarVector* vectorOut, const GeoPosition* from,
                                    const GeoPosition* to) override;

private:
    ServiceTable table_{*this};
};
