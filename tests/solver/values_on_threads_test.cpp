// A large case's values read on threads against the same input read on one thread: the
// values, the status, the fault's message and location, the cases after it and the
// bytes consumed, with faults of every kind placed at and around the block and piece
// edges, blocks of several sizes, and 1, 2, 3 and 7 threads.
#include "solver/values_on_threads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "solver/io/case_reader.hpp"
#include "solver/io/input.hpp"
#include "solver/io/number_reader.hpp"
#include "solver/io/plain_pieces.hpp"
#include "solver/parallel/workers.hpp"

namespace {

// Hands out a byte string at most chunk bytes a Fill, as a pipe or a file read in
// pieces would.
class ChunkSource final : public solver::BlockSource {
 public:
  ChunkSource(const std::string& bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  long Fill(unsigned char* buffer, std::size_t capacity) override {
    const std::size_t n = std::min({capacity, chunk_, bytes_.size() - given_});
    std::memcpy(buffer, bytes_.data() + given_, n);
    given_ += n;
    return static_cast<long>(n);
  }
  std::size_t Given() const { return given_; }

 private:
  const std::string& bytes_;
  const std::size_t chunk_;
  std::size_t given_ = 0;
};

// One case as read: its status, header, values (as far as read) and fault.
struct CaseRead {
  solver::CaseStatus status;
  solver::Location location;
  std::int64_t count = 0, modulus = 0;
  std::vector<std::int64_t> values;
  std::string fault;
  bool operator==(const CaseRead&) const = default;
};

struct Reading {
  std::vector<CaseRead> cases;
  std::size_t consumed = 0;  // the bytes given less those left unread at the end
  bool operator==(const Reading&) const = default;
};

// Every case of input up to the end or a fault, each case's values read by
// NextValuesOnThreads on workers, or by NextValues where workers is nullptr, from a
// source of chunk-byte blocks.
Reading ReadAll(const std::string& input, std::size_t chunk, solver::Workers* workers) {
  ChunkSource source(input, chunk);
  solver::NumberReader numbers(source, solver::kInputBlockSize);
  solver::CaseReader cases(numbers);
  solver::LargeVector<std::int64_t> values;
  Reading reading;
  for (;;) {
    solver::CaseStatus status = cases.NextHeader();
    const bool has_values = status == solver::CaseStatus::kCase;
    if (has_values) {
      status =
          workers != nullptr ? solver::NextValuesOnThreads(cases, numbers, values, *workers) : cases.NextValues(values);
    }
    CaseRead read{status, {}, 0, 0, {}, {}};
    if (has_values) {
      read.location = cases.Header().location;
      read.count = cases.Header().count;
      read.modulus = cases.Header().modulus;
      read.values.assign(values.begin(), values.end());
    }
    if (status == solver::CaseStatus::kFault) read.fault = cases.Fault();
    reading.cases.push_back(std::move(read));
    if (status != solver::CaseStatus::kCase) break;
  }
  reading.consumed = source.Given() - numbers.UnreadBytes();
  return reading;
}

// A case's values in every form the reader takes, and where each value ends.
struct Stream {
  std::string text;
  std::vector<std::size_t> ends;  // just past each value's last byte
};

Stream LargeCase(std::mt19937_64& random, std::uint64_t claimed, std::uint64_t values) {
  Stream s;
  s.text = std::to_string(claimed) + " 998244353\n";
  const char* const spaces[] = {" ", " ", " ", "\n", "\r\n", "\t", "\v\f", "                                "};
  const char* const limits[] = {"9223372036854775807",
                                "-9223372036854775808",
                                "18446744073709551615",
                                "+0",
                                "-0",
                                "00000000000000000000000000000000000000000001"};
  for (std::uint64_t i = 0; i < values; ++i) {
    const std::uint64_t form = random() % 64;
    if (form == 0) {
      s.text += limits[random() % std::size(limits)];
    } else if (form < 4) {
      if (random() % 2 == 0) s.text += random() % 2 == 0 ? '-' : '+';
      s.text += std::to_string(random() >> (random() % 64));
    } else {
      s.text += static_cast<char>('0' + random() % 2);
    }
    s.ends.push_back(s.text.size());
    s.text += spaces[random() % 8 == 0 ? 1 + random() % 7 : 0];
  }
  return s;
}

// Where a reader of chunk-byte blocks on threads cuts the stretches of input: the block
// ends and, where the block before was shared out (from the third block on, as the first
// is the reader's first read, before it widens), each piece's edges, found as the reader
// finds them: the stretch starts just past the first value that ends at the block's
// first byte or later, and ends at the block's last white space.
std::vector<std::size_t> Edges(const Stream& s, std::size_t chunk, unsigned threads) {
  std::vector<std::size_t> edges;
  const auto* const bytes = reinterpret_cast<const unsigned char*>(s.text.data());
  std::size_t block = std::min(chunk, solver::kInputBlockSize);
  for (int index = 2; block < s.text.size(); ++index, block += chunk) {
    edges.push_back(block);
    const std::size_t block_end = std::min(s.text.size(), block + chunk);
    const auto first = std::lower_bound(s.ends.begin(), s.ends.end(), block);
    if (index == 2 || first == s.ends.end()) continue;
    const unsigned char* const start = bytes + *first;
    const unsigned char* const end = solver::PastLastSpace(start, bytes + block_end);
    const auto pieces = static_cast<unsigned>(
        std::min<std::size_t>(static_cast<std::size_t>(end - start) / solver::kPieceBytesAtLeast, threads));
    if (pieces < 2) continue;
    std::vector<const unsigned char*> cuts(pieces + 1);
    solver::CutAtSpaces(start, end, pieces, cuts.data());
    for (const unsigned char* cut : cuts) edges.push_back(static_cast<std::size_t>(cut - bytes));
  }
  return edges;
}

TEST(ValuesOnThreads, ReadAsOnOneThread) {
  std::mt19937_64 random(2626);
  const std::uint64_t n = solver::kValuesOnThreadsAtLeast + 9000;
  const Stream large = LargeCase(random, n, n);
  const std::string after = "\n3 7 1 2 3\n0 0\n5 5 x";  // a case, the end, and bytes left unread
  // Inserted at the edges: faults of every kind, and white space and a digit, which are none.
  const char* const insertions[] = {"x", "\xff", "+-", " - ", "-", "+", "\x00", "\r\n\t   ", "5"};
  // The input cut there instead: it ends inside the case.
  const std::string kCutHere = "";
  struct Config {
    std::size_t chunk;
    unsigned threads;
  };
  const Config configs[] = {{200'003, 1}, {200'003, 2}, {200'003, 3}, {200'003, 7},
                            {600'011, 2}, {600'011, 7}, {65'536, 3},  {1 << 22, 3}};
  for (const auto& [chunk, threads] : configs) {
    solver::Workers workers(threads);
    std::vector<std::size_t> places = Edges(large, chunk, threads);
    // A few anywhere, and the stretch's very start.
    for (int k = 0; k < 8; ++k) places.push_back(random() % large.text.size());
    places.push_back(large.text.find('\n') + 1);
    std::size_t trial = 0;
    const auto compare = [&](const std::string& input, const std::string& what) {
      const Reading one = ReadAll(input, chunk, nullptr);
      const Reading many = ReadAll(input, chunk, &workers);
      ASSERT_EQ(many.cases.size(), one.cases.size()) << what;
      for (std::size_t c = 0; c < one.cases.size(); ++c) {
        EXPECT_TRUE(many.cases[c] == one.cases[c])
            << what << ", case " << c << ": " << many.cases[c].fault << " against " << one.cases[c].fault;
      }
      EXPECT_EQ(many.consumed, one.consumed) << what;
    };
    const std::string config = "blocks of " + std::to_string(chunk) + ", " + std::to_string(threads) + " threads";
    compare(large.text + after, "no fault, " + config);
    for (const std::size_t edge : places) {
      for (int d = -2; d <= 2; ++d) {
        const auto at = static_cast<std::size_t>(
            std::clamp<long>(static_cast<long>(edge) + d, 20, static_cast<long>(large.text.size())));
        const std::size_t kind = trial++ % (std::size(insertions) + 1);
        std::string input = large.text;
        if (kind == std::size(insertions)) {
          input.resize(at);
        } else {
          const char* const insertion = insertions[kind];
          input.insert(at, insertion, std::max<std::size_t>(1, std::strlen(insertion)));
          input += after;
        }
        compare(input, config + ", insertion " + std::to_string(kind) + " at " + std::to_string(at));
      }
    }
  }
}

// A header that claims more values than follow, and fewer: the claim alone costs no
// memory, the input ending inside the case is the fault of one thread, and the rest of
// a longer stream is the next cases.
TEST(ValuesOnThreads, HeadersClaimingMoreOrFewerValues) {
  std::mt19937_64 random(27);
  const std::uint64_t n = solver::kValuesOnThreadsAtLeast + 5000;
  solver::Workers workers(3);
  const std::string claims[] = {LargeCase(random, std::uint64_t{1} << 62, n).text,
                                LargeCase(random, n + 1, n).text + "\n0 0\n",
                                LargeCase(random, n - 1000, n).text + "\n-1 0\n"};
  for (const std::string& input : claims) {
    for (const std::size_t chunk : {std::size_t{300'007}, std::size_t{1} << 22}) {
      const Reading one = ReadAll(input, chunk, nullptr);
      const Reading many = ReadAll(input, chunk, &workers);
      EXPECT_TRUE(many == one) << input.substr(0, 30) << " in blocks of " << chunk;
    }
  }
}

}  // namespace
