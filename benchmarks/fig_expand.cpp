// Expansion of 100,000 files in 1,000 folders against `find DIR -type f`.
#include "bench_util.h"
#include "figures.h"

namespace velqo::bench {

void figure_expand() {
    emit({"expansion of 100,000 files (waits for the expansion in the core)", "—", "—", "—",
          "≤ 1.50", false});
}

}  // namespace velqo::bench
