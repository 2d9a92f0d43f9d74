// Configuration checks the host program makes before a round, so that a mistake is refused with
// the file, line or option and the valid values named, rather than met in the middle of a round.
#pragma once

#include <string>
#include <vector>

class CDB_SGATE_NETLIST;

// The script files the ini keys rtl_script_<kind> name: each must be a regular, readable file of
// no more rows, no wider rows and no more bytes than a script may hold; the modified script
// (rtl_script_modified), when a script file is used, must be a regular file that can be written
// or a name where one can be created. False with the first problem in *error.
bool gwhost_check_script_files(std::string* error);

// A project option setting "number=value", or "number@instance=value" for an option of instance
// names (-P): a number the program knows, set where it lives, and a value of its type, and for an
// enumerated option one of its values. False with the problem in *error.
bool gwhost_check_project_option(const std::string& setting, std::string* error);

// The project options the program knows with their valid values, one line each.
std::vector<std::string> gwhost_project_option_lines();

// The gates a round takes. The netlist database, the simulator and the writers read a comb gate
// without inputs as its constant and a missing operand bit as GND, but the optimisation passes
// take comb gates only with inputs, comparators (LESS_THAN, EQUAL) only with both operands present
// and equally wide, ADDSUB operators only with their ADDSUB port, and shifters and rotates only
// with an output no wider than their data. False
// with the first gate of another shape in *error.
bool gwhost_check_round_input(const CDB_SGATE_NETLIST* netlist, std::string* error);
