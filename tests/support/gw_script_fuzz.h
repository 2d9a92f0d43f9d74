// Script steps run as the host runs a round, and the trial of a fuzz over them.
//
//   for (unsigned trial = 0; trial < 500; ++trial) {
//     std::unique_ptr<CDB_SGATE_NETLIST> nl = random_netlist(rng);
//     ASSERT_TRUE(gw_fuzz_trial(nl.get(), [&] { gw_run_script_rows(nl.get(), &facade, rows, 2); })) << trial;
//   }
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "cdb_sgate_sys.h"
#include "cmp_facade.h"
#include "opt_rtl_script.h"

// Runs `count` rows of a script array over the netlist under the facade, the netlist in a
// hierarchy named "top" for the length of the run.
void gw_run_script_rows(CDB_SGATE_NETLIST* nl, CMP_FACADE* facade, const RTL_SCRIPT_STEP* rows, int count);

// The comparison of a fuzz trial: success when `after` computes what `before` computes.
using GW_SAME_FUNCTION =
    std::function<::testing::AssertionResult(const CDB_SGATE_NETLIST& before, CDB_SGATE_NETLIST* after)>;

// One trial of a fuzz, on a netlist a generator built: the netlist is valid; `run` rewrites it,
// and an internal error on the way fails the trial; `look`, when given, sees the result and the
// netlist as it was; then the result computes what the netlist computed (by `same`; by default the
// simulator's expect_same_function) and is valid.
::testing::AssertionResult gw_fuzz_trial(CDB_SGATE_NETLIST* nl, const std::function<void()>& run,
                                         const std::function<void(const CDB_SGATE_NETLIST& before)>& look = {},
                                         const GW_SAME_FUNCTION& same = {});
