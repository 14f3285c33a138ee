// Windows: the batch outside the window. For now the desktop is told nothing.
#include "app/batch_desktop.h"

namespace velqo {
namespace {

class QuietDesktop final : public BatchDesktop {
  public:
    void batch_started() override {}
    void batch_progressed(double /*percent*/, bool /*failed*/) override {}
    void batch_ended(const std::string& /*status*/, bool /*converted*/) override {}
};

}  // namespace

std::unique_ptr<BatchDesktop> open_batch_desktop(tk::Interp& /*tcl*/,
                                                 const std::string& /*toplevel*/) {
    return std::make_unique<QuietDesktop>();
}

}  // namespace velqo
