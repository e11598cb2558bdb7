/*
 * Opens libcurl at run time and hands callers a table of pointers to its functions. load() runs
 * loadOnce() a single time; that opens the library, has resolve() fill the table one symbol after
 * another, and starts libcurl only once the table is complete. Success and failure are both
 * remembered, so a failed load is not tried again in the same run.
 */
#include "curllibrary.h"

#include <dlfcn.h>

#include <QString>

namespace CurlLibrary {

namespace {

struct Loaded {
    Functions functions{};
    bool ok = false;
    QString error;
};

// F is deduced from the table's field, so the symbol takes whatever signature Functions declares;
// nothing checks that name and field belong together.
template <typename F>
bool resolve(void* library, const char* name, F* function, QString* error)
{
    *function = reinterpret_cast<F>(dlsym(library, name));
    if (!*function)
        *error = QStringLiteral("libcurl has no %1").arg(QLatin1String(name));
    return *function != nullptr;
}

Loaded loadOnce()
{
    Loaded loaded;
    // The library's own version name, as the program was built against it.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror() may return null, hence the fallback text.
        const char* why = dlerror();
        loaded.error = QStringLiteral("Cannot load libcurl: ") + QString::fromLocal8Bit(why ? why : "not found");
        return loaded;
    }
    Functions& f = loaded.functions;
    QString* e = &loaded.error;
    // The chain stops at the first name not found: the error tells of that one, and the fields
    // after it stay null.
    loaded.ok = resolve(library, "curl_global_init", &f.global_init, e) && resolve(library, "curl_easy_init", &f.easy_init, e)
        && resolve(library, "curl_easy_setopt", &f.easy_setopt, e)
        && resolve(library, "curl_easy_getinfo", &f.easy_getinfo, e)
        && resolve(library, "curl_easy_cleanup", &f.easy_cleanup, e)
        && resolve(library, "curl_easy_strerror", &f.easy_strerror, e)
        && resolve(library, "curl_multi_init", &f.multi_init, e)
        && resolve(library, "curl_multi_setopt", &f.multi_setopt, e)
        && resolve(library, "curl_multi_add_handle", &f.multi_add_handle, e)
        && resolve(library, "curl_multi_remove_handle", &f.multi_remove_handle, e)
        && resolve(library, "curl_multi_assign", &f.multi_assign, e)
        && resolve(library, "curl_multi_socket_action", &f.multi_socket_action, e)
        && resolve(library, "curl_multi_info_read", &f.multi_info_read, e)
        && resolve(library, "curl_multi_cleanup", &f.multi_cleanup, e)
        && resolve(library, "curl_share_init", &f.share_init, e) && resolve(library, "curl_share_setopt", &f.share_setopt, e)
        && resolve(library, "curl_share_cleanup", &f.share_cleanup, e)
        && resolve(library, "curl_slist_append", &f.slist_append, e)
        && resolve(library, "curl_slist_free_all", &f.slist_free_all, e);
    // Initialised once, here, while no other thread can be using it yet; never unloaded,
    // as handles may live until the program ends.
    if (loaded.ok && f.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        // The table is full here, but load() goes by ok and so gives out null.
        loaded.ok = false;
        loaded.error = QStringLiteral("libcurl cannot start");
    }
    return loaded;
}

} // namespace

const Functions* load(QString* error)
{
    // A static local is initialised once even when threads call together, and the pointer returned
    // below points into it, so callers need not free it.
    static const Loaded loaded = loadOnce();
    if (!loaded.ok && error)
        *error = loaded.error;
    return loaded.ok ? &loaded.functions : nullptr;
}

} // namespace CurlLibrary
