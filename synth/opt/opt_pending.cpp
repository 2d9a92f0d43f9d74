// Steps whose passes are not built yet are routed here.
#include "cdb_sgate_sys.h"
