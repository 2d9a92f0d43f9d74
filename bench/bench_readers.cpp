// Netlist readers at scale: BLIF and Yosys JSON files of 10,000 to 1,000,000 gates, written from
// a random netlist by the writers, read back. Each read runs in a child process of its own, so that
// its memory is the process's: counters give the reader's peak resident memory above the child's
// start (`peak_MB`, the high-water mark), what the netlist holds once the reader has returned and
// freed its tables (`netlist_MB`, resident after the heap is trimmed) and their ratio
// (`peak_ratio`). The files are written by a child too, so that the benchmark process itself never
// holds netlist memory a reader could reuse.
//
// GW_READER_BENCH_FILES=dir keeps the generated files in dir (for measuring other programs on
// the same inputs); otherwise they go to the temporary folder and are removed.
//
// The case with memories adds, per 1,000 gates, one RAM block of 32 words of 32 bits (written as a
// $mem_v2 cell): a write port on the design's clock with four byte enables, an asynchronous and a
// synchronous read port, their addresses, data and enables from random nets, and the read data
// feeding the gates that follow.
//
// Figures in bench/readers.md.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "cdb_blif.h"
#include "cdb_sgate_sys.h"
#include "cdb_yosys_json.h"

namespace {

// A line of /proc/self/status ("VmRSS:", "VmHWM:") in bytes.
double status_bytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, std::strlen(key), key) == 0) return std::atof(line.c_str() + std::strlen(key)) * 1024.0;
  return 0;
}

// A RAM block of 32 words of 32 bits on clk: one write port with four byte enables, an
// asynchronous and a synchronous read port (with an enable), every input from pick(); the read
// data join live.
template <class PICK>
void add_random_ram(CDB_SGATE_NETLIST* nl, const std::string& name, CDB_SGATE_OTERM* clk, PICK pick,
                    std::vector<CDB_SGATE_OTERM*>& live) {
  constexpr unsigned width = 32, words = 32, abits = 5;
  auto* ram = new CDB_SGATE_WYSIWYG_RAM_BLOCK(name.c_str(), width, words, abits, 0);
  ram->m_init.assign(words * width, 'x');
  ram->m_write_ports.resize(1);
  CDB_RAM_READ_PORT async_read;
  async_read.m_transparent = async_read.m_collision_x = {false};
  async_read.m_init_value = async_read.m_arst_value = async_read.m_srst_value = std::string(width, 'x');
  CDB_RAM_READ_PORT sync_read = async_read;
  sync_read.m_clocked = true;
  ram->m_read_ports = {async_read, sync_read};
  ram->create_terminals();
  nl->add_node(ram);
  clk->insert_fanout(ram->port_iterm(CDB_RAM_IPORT_WR_CLK, 0));
  for (unsigned b = 0; b < abits; ++b) pick()->insert_fanout(ram->port_iterm(CDB_RAM_IPORT_WR_ADDR, 0, b));
  for (unsigned b = 0; b < width; ++b) pick()->insert_fanout(ram->port_iterm(CDB_RAM_IPORT_WR_DATA, 0, b));
  for (unsigned byte = 0; byte < width / 8; ++byte) {
    CDB_SGATE_OTERM* en = pick();
    for (unsigned b = 0; b < 8; ++b) en->insert_fanout(ram->port_iterm(CDB_RAM_IPORT_WR_EN, 0, byte * 8 + b));
  }
  clk->insert_fanout(ram->port_iterm(CDB_RAM_IPORT_RD_CLK, 1));
  pick()->insert_fanout(ram->port_iterm(CDB_RAM_IPORT_RD_EN, 1));
  for (unsigned p = 0; p < 2; ++p)
    for (unsigned b = 0; b < abits; ++b) pick()->insert_fanout(ram->port_iterm(CDB_RAM_IPORT_RD_ADDR, p, b));
  for (unsigned p = 0; p < 2; ++p)
    for (unsigned b = 0; b < width; ++b) live.push_back(ram->read_data(p, b));
}

// A layered random netlist over 64 inputs: two- to four-input AND/OR/XOR gates with inverted
// inputs, four-input LUTs, 2:1 MUXes and one register in twenty, with every hundredth gate an output;
// with mems, one RAM block (add_random_ram) after every thousandth gate.
std::unique_ptr<CDB_SGATE_NETLIST> build_random(unsigned gates, uint32_t seed, bool mems = false) {
  auto nl = std::make_unique<CDB_SGATE_NETLIST>("bench");
  std::mt19937 rng(seed);
  std::vector<CDB_SGATE_OTERM*> live;
  for (int i = 0; i < 64; ++i) {
    auto* io = new CDB_SGATE_IO(("in" + std::to_string(i)).c_str(), CDB_IO_INPUT);
    nl->add_node(io);
    live.push_back(io->get_single_oterm());
  }
  auto* clk = new CDB_SGATE_IO("clk", CDB_IO_INPUT);
  nl->add_node(clk);
  auto pick = [&]() { return live[live.size() - 1 - rng() % std::min<size_t>(live.size(), 4096)]; };
  for (unsigned g = 0; g < gates; ++g) {
    std::string name = "g" + std::to_string(g);
    CDB_SGATE_NODE* n;
    unsigned r = rng() % 20;
    if (r == 0) {
      auto* d = new CDB_SGATE_DFF(name.c_str());
      nl->add_node(d);
      pick()->insert_fanout(d->get_input_term(CDB_DFF_D));
      clk->get_single_oterm()->insert_fanout(d->get_input_term(CDB_DFF_CLK));
      d->get_input_term(CDB_DFF_ENA)->set_vcc();
      for (unsigned i : {CDB_DFF_ACLR, CDB_DFF_PRESET, CDB_DFF_ALOAD, CDB_DFF_SCLR, CDB_DFF_SLOAD})
        d->get_input_term(i)->set_gnd();
      d->set_power_up_high(rng() & 1);
      n = d;
    } else if (r < 5) {
      n = new CDB_SGATE_LUT(name.c_str(), CDB_LUTMASK(4, rng() & 0xFFFF));
      nl->add_node(n);
      for (unsigned i = 0; i < 4; ++i) n->insert_unordered_fanin(pick(), false);
    } else if (r < 8) {
      n = new CDB_SGATE_MUX(name.c_str());
      nl->add_node(n);
      for (CDB_SGATE_ITERM* t : n->iterms()) pick()->insert_fanout(t);
    } else {
      n = new CDB_SGATE_COMB(name.c_str(), static_cast<CDB_COMB_TYPE>(rng() % 3));
      nl->add_node(n);
      unsigned k = 2 + rng() % 3;
      for (unsigned i = 0; i < k; ++i) n->insert_unordered_fanin(pick(), rng() & 1);
    }
    live.push_back(n->get_single_oterm());
    if (g % 100 == 99) {
      auto* io = new CDB_SGATE_IO(("out" + std::to_string(g / 100)).c_str(), CDB_IO_OUTPUT);
      nl->add_node(io);
      n->get_single_oterm()->insert_fanout(io->get_single_iterm());
    }
    if (mems && g % 1000 == 999) add_random_ram(nl.get(), "ram" + std::to_string(g / 1000), clk->get_single_oterm(), pick, live);
  }
  return nl;
}

struct BENCH_FILES {
  std::filesystem::path dir;
  bool keep = false;
  BENCH_FILES() {
    if (const char* d = std::getenv("GW_READER_BENCH_FILES")) {
      dir = d;
      keep = true;
    } else {
      dir = std::filesystem::temp_directory_path() / ("gw_bench_readers_" + std::to_string(::getpid()));
    }
    std::filesystem::create_directories(dir);
  }
  ~BENCH_FILES() {
    if (!keep) std::filesystem::remove_all(dir);
  }
  // The file of `gates` gates (with RAM blocks: mems) in the format of `ext`, written (by a child)
  // on first use.
  std::string file(unsigned gates, const char* ext, bool mems = false) {
    std::filesystem::path p = dir / ((mems ? "random_mem_" : "random_") + std::to_string(gates) + ext);
    if (!std::filesystem::exists(p)) {
      pid_t child = fork();
      if (child == 0) {
        auto nl = build_random(gates, 7, mems);
        if (std::string(ext) == ".blif") cdb_write_blif_file(nl.get(), p.string());
        else cdb_write_yosys_json_file(nl.get(), p.string());
        _exit(0);
      }
      waitpid(child, nullptr, 0);
    }
    return p.string();
  }
};

BENCH_FILES& files() {
  static BENCH_FILES f;
  return f;
}

struct READ_FIGURES {
  double seconds = 0, peak = 0, held = 0, nodes = 0;
};

bool read_all(int fd, READ_FIGURES* f) {
  char* p = reinterpret_cast<char*>(f);
  size_t got = 0;
  while (got < sizeof *f) {
    ssize_t n = read(fd, p + got, sizeof *f - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

template <class READ>
void measure_reader(benchmark::State& state, const char* ext, READ read, bool mems = false) {
  const unsigned gates = static_cast<unsigned>(state.range(0));
  const std::string path = files().file(gates, ext, mems);
  for (auto _ : state) {
    int fd[2];
    if (pipe(fd) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    pid_t child = fork();
    if (child == 0) {
      close(fd[0]);
      { std::ofstream("/proc/self/clear_refs") << "5"; }  // the high-water mark starts here
      const double base = status_bytes("VmRSS:");
      READ_FIGURES f;
      auto t0 = std::chrono::steady_clock::now();
      auto nl = read(path);
      f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      malloc_trim(0);
      f.peak = status_bytes("VmHWM:") - base;
      f.held = status_bytes("VmRSS:") - base;
      f.nodes = nl->get_node_count();
      if (write(fd[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) _exit(1);
      _exit(0);
    }
    close(fd[1]);
    READ_FIGURES f;
    const bool got = read_all(fd[0], &f);
    close(fd[0]);
    waitpid(child, nullptr, 0);
    if (!got) {
      state.SkipWithError("the reader's child failed");
      return;
    }
    state.SetIterationTime(f.seconds);
    state.counters["peak_MB"] = f.peak / 1e6;
    state.counters["netlist_MB"] = f.held / 1e6;
    state.counters["peak_ratio"] = f.peak / f.held;
    state.counters["nodes"] = f.nodes;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  }
  state.SetItemsProcessed(state.iterations() * gates);
}

void BM_ReadBlif(benchmark::State& state) {
  measure_reader(state, ".blif", [](const std::string& p) { return cdb_read_blif_file(p); });
}
BENCHMARK(BM_ReadBlif)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_ReadYosysJson(benchmark::State& state) {
  measure_reader(state, ".json", [](const std::string& p) { return cdb_read_yosys_json_file(p); });
}
BENCHMARK(BM_ReadYosysJson)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The same random logic with one RAM block of 32 x 32 bits per 1,000 gates ($mem_v2 cells).
void BM_ReadYosysJsonMem(benchmark::State& state) {
  measure_reader(
      state, ".json", [](const std::string& p) { return cdb_read_yosys_json_file(p); }, true);
}
BENCHMARK(BM_ReadYosysJsonMem)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
