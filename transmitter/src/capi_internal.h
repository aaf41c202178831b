#pragma once

// Entry points of the C interface that the library does not export: the tests
// build the C object over a recording port and a stepping counter, and point
// the port lookups at scratch folders.

#include <cstddef>

#include "tolvar/counter.h"
#include "tolvar/serialportcomponent.h"
#include "tolvar/tolvar.h"

// Like tolvar_create("tolvar.controlcm"), driving `port` with `counter`; both
// must outlive the object.
tolvar_control* tolvar_create_on(tolvar::SerialPortComponent& port,
                                 tolvar::Counter& counter) noexcept;

int tolvar_port_name_in(short port, char* buf, std::size_t size, const char* sysfsRoot,
                        const char* devRoot) noexcept;

int tolvar_port_number_in(const char* device, short* port, const char* sysfsRoot,
                          const char* devRoot) noexcept;
