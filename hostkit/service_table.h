// The 547-slot service table handed to the instrument's DLLInitPrivate: the 30 services forward to a
// host's HostServices, every other slot is a trap that calls its UnexpectedSlot with the slot's number.
// The slots are plain C functions, so they find the host through one process-wide pointer: only one
// table may exist at a time.
#pragma once

#include "host_services.h"

#include <vector>

class ServiceTable {
public:
    // Throws std::logic_error when another table exists.
    explicit ServiceTable(HostServices& services);
    ~ServiceTable();
    ServiceTable(const ServiceTable&) = delete;
    ServiceTable& operator=(const ServiceTable&) = delete;

    void* const* Slots() const { return slots_.data(); }

private:
    std::vector<void*> slots_;
};
