// LUTs and depth of a BLIF text, counted as scripts/blif_luts.awk counts a BLIF file: every .names
// with at least one input that is not a plain wire (one input, the cover "1 1") is a LUT, so
// inverters count and constant drivers and wires do not; the depth is the longest chain of LUTs
// from the inputs and latch outputs to the outputs and latch inputs. The summary of --map reports
// these figures for a BLIF it writes, so that they are the written file's.
#pragma once

#include <string>

struct GWHOST_BLIF_COUNT {
  unsigned m_luts = 0;
  unsigned m_max_inputs = 0;  // inputs of the widest LUT
  unsigned m_depth = 0;
};

GWHOST_BLIF_COUNT gwhost_count_blif_luts(const std::string& text);
