// Function checks for tests: every test of a pass that rewrites a netlist compares the netlist
// before and after the pass with the host simulator.
//
//   std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
//   run_the_pass(nl.get());
//   EXPECT_TRUE(expect_same_function(*before, *nl));
//
// Pins (and, with SIM_EQUIV_OPTIONS::m_compare_registers, registers) are matched by name; see
// host/sim_equiv.h for the stimulus and the don't-care rules. The failure message names the first
// differing output and the input vector (by cycle for sequential netlists).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "cdb_sgate_sys.h"
#include "sim_equiv.h"

// Success when `after` computes what `before` computes (before is the reference: its don't cares
// accept any value of after). A netlist the simulator rejects is a failure too, and so is an
// invalid `after` (cdb_check_netlist) when `before` is valid.
::testing::AssertionResult expect_same_function(const CDB_SGATE_NETLIST& before,
                                                const CDB_SGATE_NETLIST& after,
                                                const SIM_EQUIV_OPTIONS& options = SIM_EQUIV_OPTIONS());

// A deep copy: every node with the same kind, settings, id, name texts and instance names (of
// nodes and output terminals), terminals index for index with their port types and inversions,
// and the same connections in the same fanout order. Transient pass data is not copied.
std::unique_ptr<CDB_SGATE_NETLIST> clone_netlist(const CDB_SGATE_NETLIST& source);
