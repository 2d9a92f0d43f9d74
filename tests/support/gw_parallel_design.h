// A register design for parallel-section tests: n registers r<i> on one clock, each loading
// a<i> XOR r<i-1> (computed twice and ORed, so that clean-ups have something to merge) with a
// clock enable; outputs y<i> = r<i> AND a<i>, and z = a0 AND GND, which a sweep folds to a
// constant.
#pragma once

#include <string>

inline std::string gw_parallel_design(unsigned n) {
  auto s = [](unsigned v) { return std::to_string(v); };
  std::string t = "gwn 1\nnetlist \"par\"\ninput 1 \"clk\"\ninput 2 \"en\"\n";
  for (unsigned i = 0; i < n; ++i) {
    const unsigned b = 10 + 10 * i, prev = 10 + 10 * ((i + n - 1) % n);
    t += "input " + s(b) + " \"a" + s(i) + "\"\n";
    t += "xor " + s(b + 1) + " : " + s(b) + ".0 " + s(prev + 4) + ".0\n";
    t += "xor " + s(b + 2) + " : " + s(b) + ".0 " + s(prev + 4) + ".0\n";
    t += "or " + s(b + 3) + " : " + s(b + 1) + ".0 " + s(b + 2) + ".0\n";
    t += "dff " + s(b + 4) + " \"r" + s(i) + "\" : d=" + s(b + 3) + ".0 clk=1.0 ena=2.0\n";
    t += "and " + s(b + 5) + " : " + s(b + 4) + ".0 ~" + s(b) + ".0\n";
    t += "output " + s(b + 6) + " \"y" + s(i) + "\" : " + s(b + 5) + ".0\n";
  }
  t += "and 5 : 10.0 GND\noutput 6 \"z\" : 5.0\n";
  return t + "end\n";
}
