#include "tk/poll_notifier.h"

#ifdef _WIN32

namespace velqo::tk {
void install_poll_notifier() {}
}  // namespace velqo::tk

#else

#include <tcl.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <vector>

namespace velqo::tk {
namespace {

struct FileHandler {
    int fd;
    int mask;        // TCL_READABLE | TCL_WRITABLE | TCL_EXCEPTION wanted
    int ready_mask;  // seen ready since the handler last ran; an event is queued
    Tcl_FileProc* proc;
    ClientData client_data;
};

// One per thread that runs an event loop. Other threads only ever touch wake_fd,
// through Tcl_ThreadAlert, which Tcl never calls after the thread's finalisation.
struct ThreadNotifier {
    int wake_fd = -1;
    std::vector<FileHandler> handlers;
    std::vector<pollfd> polled;  // reused from wait to wait
};

thread_local ThreadNotifier* current = nullptr;

ThreadNotifier& this_thread_notifier() {
    if (current == nullptr) {
        // A thread may register a handler before its first event loop.
        current = new ThreadNotifier;
        current->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (current->wake_fd < 0) {
            // Without it no post from another thread would ever wake this one.
            Tcl_Panic("velqo: cannot create the event loop's eventfd");
        }
    }
    return *current;
}

FileHandler* find_handler(ThreadNotifier& notifier, int fd) {
    for (FileHandler& handler : notifier.handlers) {
        if (handler.fd == fd) {
            return &handler;
        }
    }
    return nullptr;
}

short poll_events(int mask) {
    short events = 0;
    if ((mask & TCL_READABLE) != 0) {
        events |= POLLIN;
    }
    if ((mask & TCL_WRITABLE) != 0) {
        events |= POLLOUT;
    }
    if ((mask & TCL_EXCEPTION) != 0) {
        events |= POLLPRI;
    }
    return events;
}

// As select() reports them: a hung-up or failed descriptor reads as readable (the
// read then tells what happened) and a failed one as writable too.
int tcl_mask(short revents, int wanted) {
    if ((revents & POLLNVAL) != 0) {
        return wanted;  // closed under its handler: let the handler find out
    }
    int mask = 0;
    if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        mask |= TCL_READABLE;
    }
    if ((revents & (POLLOUT | POLLERR)) != 0) {
        mask |= TCL_WRITABLE;
    }
    if ((revents & POLLPRI) != 0) {
        mask |= TCL_EXCEPTION;
    }
    return mask & wanted;
}

struct FileEvent {
    Tcl_Event header;
    int fd;
};

// Looks the handler up by descriptor when the event is served, not when it was
// queued: the handler may have been deleted or replaced in between.
int run_file_event(Tcl_Event* event, int flags) {
    if ((flags & TCL_FILE_EVENTS) == 0) {
        return 0;
    }
    const int fd = reinterpret_cast<FileEvent*>(event)->fd;
    FileHandler* handler = find_handler(this_thread_notifier(), fd);
    if (handler != nullptr) {
        const int mask = handler->ready_mask & handler->mask;
        handler->ready_mask = 0;
        if (mask != 0) {
            // May create or delete handlers: nothing of the list is held across it.
            handler->proc(handler->client_data, mask);
        }
    }
    return 1;
}

void queue_file_event(FileHandler& handler, int mask) {
    if (handler.ready_mask == 0) {
        auto* event = reinterpret_cast<FileEvent*>(Tcl_Alloc(sizeof(FileEvent)));
        event->header.proc = run_file_event;
        event->header.nextPtr = nullptr;
        event->fd = handler.fd;
        Tcl_QueueEvent(&event->header, TCL_QUEUE_TAIL);
    }
    handler.ready_mask = mask;
}

void drain_wake_fd(int fd) {
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

ClientData init_notifier() {
    return &this_thread_notifier();
}

void finalize_notifier(ClientData data) {
    auto* notifier = static_cast<ThreadNotifier*>(data);
    if (notifier == nullptr) {
        return;
    }
    if (notifier->wake_fd >= 0) {
        ::close(notifier->wake_fd);
    }
    if (notifier == current) {
        current = nullptr;
    }
    delete notifier;
}

void alert_notifier(ClientData data) {
    const auto* notifier = static_cast<const ThreadNotifier*>(data);
    const std::uint64_t one = 1;
    // EAGAIN only when the counter is full, and then the thread is woken anyway.
    while (::write(notifier->wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void create_file_handler(int fd, int mask, Tcl_FileProc* proc, ClientData client_data) {
    ThreadNotifier& notifier = this_thread_notifier();
    if (FileHandler* handler = find_handler(notifier, fd)) {
        handler->mask = mask;
        handler->proc = proc;
        handler->client_data = client_data;
        return;
    }
    notifier.handlers.push_back(FileHandler{fd, mask, 0, proc, client_data});
}

void delete_file_handler(int fd) {
    ThreadNotifier& notifier = this_thread_notifier();
    for (auto it = notifier.handlers.begin(); it != notifier.handlers.end(); ++it) {
        if (it->fd == fd) {
            notifier.handlers.erase(it);
            return;
        }
    }
}

int wait_for_event(const Tcl_Time* time) {
    ThreadNotifier& notifier = this_thread_notifier();
    std::vector<pollfd>& polled = notifier.polled;
    polled.clear();
    polled.push_back(pollfd{notifier.wake_fd, POLLIN, 0});
    for (const FileHandler& handler : notifier.handlers) {
        polled.push_back(pollfd{handler.fd, poll_events(handler.mask), 0});
    }

    timespec timeout{};
    if (time != nullptr) {
        // ppoll refuses a negative or unnormalised time; a past deadline is "now".
        const long long usec = std::max(0LL, static_cast<long long>(time->sec) * 1000000LL +
                                                 static_cast<long long>(time->usec));
        timeout.tv_sec = static_cast<time_t>(usec / 1000000);
        timeout.tv_nsec = static_cast<long>(usec % 1000000) * 1000;
    }
    const int ready =
        ::ppoll(polled.data(), polled.size(), time != nullptr ? &timeout : nullptr, nullptr);
    if (ready <= 0) {
        return 0;  // timed out, or a signal: the caller looks again
    }
    if (polled[0].revents != 0) {
        drain_wake_fd(notifier.wake_fd);
    }
    // Handlers are matched by descriptor: none runs here, so the list is unchanged.
    for (size_t i = 1; i < polled.size(); ++i) {
        if (polled[i].revents == 0) {
            continue;
        }
        FileHandler* handler = find_handler(notifier, polled[i].fd);
        const int mask = handler != nullptr ? tcl_mask(polled[i].revents, handler->mask) : 0;
        if (mask != 0) {
            queue_file_event(*handler, mask);
        }
    }
    return 0;
}

// Tcl's default starts its notifier thread here; there is none to start.
void service_mode_hook(int /*mode*/) {}

}  // namespace

void install_poll_notifier() {
    Tcl_NotifierProcs procs{};
    procs.setTimerProc = nullptr;  // only for notifiers inside a foreign event loop
    procs.waitForEventProc = wait_for_event;
    procs.createFileHandlerProc = create_file_handler;
    procs.deleteFileHandlerProc = delete_file_handler;
    procs.initNotifierProc = init_notifier;
    procs.finalizeNotifierProc = finalize_notifier;
    procs.alertNotifierProc = alert_notifier;
    procs.serviceModeHookProc = service_mode_hook;
    Tcl_SetNotifier(&procs);
}

}  // namespace velqo::tk

#endif  // _WIN32
