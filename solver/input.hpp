#pragma once
// Standard input as a BlockSource for NumberReader.

#include "solver/number_reader.hpp"

namespace solver {

// The block size the solver reads standard input with.
inline constexpr std::size_t kInputBlockSize = std::size_t{1} << 16;

// Reads file descriptor 0 with read(2), retrying when a signal interrupts it.
class StdinSource final : public BlockSource {
 public:
  long Fill(unsigned char* buffer, std::size_t capacity) override;
};

}  // namespace solver
