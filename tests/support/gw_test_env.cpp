#include "gw_test_env.h"

#include "cdb_sgate_sys.h"

void GW_TEST_ENVIRONMENT::SetUp() { CDB_LUTMASK::max_num_inputs = 6; }
