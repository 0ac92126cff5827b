// A mutation driver for the fuzz targets when the compiler has no libFuzzer (GCC). It calls the
// same LLVMFuzzerTestOneInput as libFuzzer would, under the same sanitizers, but without
// coverage feedback: it runs every seed file once, then mutates seeds and earlier inputs at
// random (bit flips, interesting bytes, inserted and deleted ranges, splices) until the time is
// up. The input that makes a sanitizer report is written to crash-<pid> before the process ends.
//
//   target [-max_total_time=SECONDS] [-seed=N] [-max_len=BYTES] [seed files or folders...]
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string gCurrent;  // the input being run, kept for the crash report

// Runs inside the sanitizer's report: only plain system calls.
void writeCrashInput() {
  char name[64];
  std::snprintf(name, sizeof name, "crash-%d", static_cast<int>(::getpid()));
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t n = ::write(fd, gCurrent.data(), gCurrent.size());
  ::close(fd);
}

void run(const std::string& input) {
  gCurrent = input;
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(gCurrent.data()), gCurrent.size());
}

void addSeeds(const std::filesystem::path& path, std::vector<std::string>& pool) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    for (const auto& entry : std::filesystem::directory_iterator(path, ec))
      addSeeds(entry.path(), pool);
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  pool.push_back(ss.str());
}

class Mutator {
 public:
  explicit Mutator(uint64_t seed) : rng_(seed) {}

  size_t below(size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_);
  }

  std::string mutate(std::string s, const std::vector<std::string>& pool, size_t maxLen) {
    static const char* const kInteresting[] = {
        "\0",   "\xff", "\x7f",  "\x80", "\"",          "\\", "{",   "}",        "[",
        "]",    ",",    ":",     "\n",   "\r",          " ",  "\\u", "\xc0\x80", "\xed\xa0\x80",
        "null", "true", "1e999", "-0",   "\xe2\x80\xa8"};
    int rounds = 1 + static_cast<int>(below(8));
    for (int r = 0; r < rounds; ++r) {
      size_t at = below(s.size() + 1);
      switch (below(7)) {
        case 0:
          if (!s.empty()) s[below(s.size())] ^= static_cast<char>(1u << below(8));
          break;
        case 1:
          if (!s.empty()) s[below(s.size())] = static_cast<char>(below(256));
          break;
        case 2: {
          const char* token = kInteresting[below(std::size(kInteresting))];
          s.insert(at, token, std::max<size_t>(1, std::strlen(token)));
          break;
        }
        case 3:
          if (!s.empty()) s.erase(below(s.size()), 1 + below(16));
          break;
        case 4: {
          if (s.empty()) break;
          size_t from = below(s.size());
          std::string piece = s.substr(from, 1 + below(64));
          s.insert(at, piece);
          break;
        }
        case 5: {
          const std::string& other = pool[below(pool.size())];
          if (other.empty()) break;
          size_t from = below(other.size());
          s.insert(at, other.substr(from, 1 + below(256)));
          break;
        }
        default:
          for (size_t k = below(8); k > 0; --k) s.insert(at, 1, static_cast<char>(below(256)));
      }
    }
    if (s.size() > maxLen) s.resize(maxLen);
    return s;
  }

 private:
  std::mt19937_64 rng_;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  uint64_t seed =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  size_t maxLen = 4096;
  std::vector<std::string> pool;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.starts_with("-max_total_time="))
      seconds = std::stod(arg.substr(16));
    else if (arg.starts_with("-seed="))
      seed = std::stoull(arg.substr(6));
    else if (arg.starts_with("-max_len="))
      maxLen = std::stoul(arg.substr(9));
    else if (!arg.starts_with("-"))
      addSeeds(arg, pool);
  }
  __sanitizer_set_death_callback(writeCrashInput);
  if (pool.empty()) pool.emplace_back();
  for (const std::string& s : pool) run(s);

  Mutator mutator(seed);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t runs = pool.size();
  while (std::chrono::steady_clock::now() < end) {
    for (int batch = 0; batch < 64; ++batch, ++runs) {
      std::string input = mutator.mutate(pool[mutator.below(pool.size())], pool, maxLen);
      run(input);
      // Some inputs join the pool, so mutations build on one another and reach deeper shapes.
      if (mutator.below(64) == 0) {
        if (pool.size() < 4096)
          pool.push_back(std::move(input));
        else
          pool[mutator.below(pool.size())] = std::move(input);
      }
    }
  }
  std::printf("done: %llu runs in %.0f s, seed %llu, %zu inputs in the pool\n",
              static_cast<unsigned long long>(runs), seconds, static_cast<unsigned long long>(seed),
              pool.size());
  return 0;
}
