#include "accessibility/accessibility.h"
#include "app/converter_app.h"
#include "app/display_scale.h"
#include "app/dnd.h"
#include "platform/library_search.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int /*argc*/, char** argv) {
    velqo::platform::restrict_library_search();
    std::unique_ptr<velqo::tk::Interp> interp;
    try {
        interp = velqo::tk::Interp::create(argv[0]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velqo-convert: %s\n", e.what());
        return 1;
    }
    velqo::follow_desktop_dpi(*interp);
    velqo::DND_AVAILABLE = velqo::probe_dnd(*interp);
    velqo::ConverterApp app(*interp, ".");
    velqo::accessibility::start(
        *interp, [&app](const std::string& list) { return app.shows_hint_line(list); });
    interp->main_loop();
    // Closing the window ends the program at once: a running batch's worker is not
    // waited for and must not see anything torn down, so skip all destructors.
    std::fflush(stdout);
    std::_Exit(0);
}
