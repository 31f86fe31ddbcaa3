#include "Ferrow/Services/LibSecretStore.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

// GLib's headers name struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace Ferrow {

using RcloneKit::SecretLookup;

namespace {

// Every item is found by these two attributes; the schema's name makes them Ferrow's.
const SecretSchema& schema()
{
    static const SecretSchema s = [] {
        SecretSchema made{};
        made.name = "halvane.ferrow.Secret";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return s;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using Ref = std::unique_ptr<T, Unref>;

struct TableFree {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};

std::unique_ptr<GHashTable, TableFree> attributes(const QByteArray& service, const QByteArray& account)
{
    // The table keeps pointers into the two arrays, which outlive it in every caller.
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.constData()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.constData()));
    return std::unique_ptr<GHashTable, TableFree>(table);
}

// The store could not be reached or not be opened now: a retry later may work. Anything else is a
// failure of the call itself.
bool meansUnavailable(const GError* error)
{
    if (error->domain == G_DBUS_ERROR)
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
            return true;
        default:
            return false;
        }
    if (error->domain == G_IO_ERROR)
        switch (error->code) {
        case G_IO_ERROR_CLOSED:
        case G_IO_ERROR_CANCELLED:
        case G_IO_ERROR_TIMED_OUT:
        case G_IO_ERROR_CONNECTION_CLOSED:
        case G_IO_ERROR_NOT_CONNECTED:
        case G_IO_ERROR_CONNECTION_REFUSED:
            return true;
        default:
            return false;
        }
    return error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
}

SecretLookup::Answer answerFor(const GError* error)
{
    return meansUnavailable(error) ? SecretLookup::Answer::unavailable : SecretLookup::Answer::failed;
}

} // namespace

// The libsecret side: its connection and service proxy, used only on its one thread.
struct LibSecretStore::Worker {
    QThreadPool pool;
    GCancellable* cancellable = g_cancellable_new();
    SecretService* service = nullptr;

    ~Worker()
    {
        pool.waitForDone();
        g_clear_object(&service);
        g_object_unref(cancellable);
    }

    // The service proxy, made again after a failure: the store may start after Ferrow did.
    SecretService* ensureService(Error& error)
    {
        if (service)
            return service;
        GError* raw = nullptr;
        // A proxy of its own rather than libsecret's shared one, so that it goes with the store.
        gpointer made =
            g_initable_new(SECRET_TYPE_SERVICE, cancellable, &raw, "g-flags", G_DBUS_PROXY_FLAGS_NONE,
                           "g-name", "org.freedesktop.secrets", "g-bus-type", G_BUS_TYPE_SESSION,
                           "g-object-path", "/org/freedesktop/secrets", "g-interface-name",
                           "org.freedesktop.Secret.Service", "flags", SECRET_SERVICE_NONE, nullptr);
        if (!made) {
            error.reset(raw);
            return nullptr;
        }
        service = SECRET_SERVICE(made);
        // GDBus's shared session connection ends the program when the bus goes; the store only
        // answers "unavailable" then.
        g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), FALSE);
        return service;
    }

    // After a call failed for want of the service, the next call starts afresh.
    void forget(const Error& error)
    {
        if (error && meansUnavailable(error.get()))
            g_clear_object(&service);
    }

    SecretLookup lookup(const QByteArray& serviceName, const QByteArray& account)
    {
        Error error;
        SecretService* secrets = ensureService(error);
        if (!secrets)
            return {SecretLookup::Answer::unavailable, {}};
        const auto attrs = attributes(serviceName, account);
        GError* raw = nullptr;
        // Locked items too, without unlocking: a locked item is no missing one.
        GList* found =
            secret_service_search_sync(secrets, &schema(), attrs.get(), SECRET_SEARCH_ALL, cancellable, &raw);
        if (raw) {
            error.reset(raw);
            forget(error);
            return {answerFor(error.get()), {}};
        }
        if (!found)
            return {SecretLookup::Answer::notFound, {}};
        Ref<SecretItem> item(SECRET_ITEM(g_object_ref(found->data)));
        g_list_free_full(found, g_object_unref);

        if (secret_item_get_locked(item.get())) {
            GList one{item.get(), nullptr, nullptr};
            GList* unlocked = nullptr;
            secret_service_unlock_sync(secrets, &one, cancellable, &unlocked, &raw);
            const bool opened = unlocked != nullptr;
            g_list_free_full(unlocked, g_object_unref);
            if (raw) {
                error.reset(raw);
                forget(error);
                return {answerFor(error.get()), {}};
            }
            // The prompt was dismissed, or the store refused: not now.
            if (!opened)
                return {SecretLookup::Answer::unavailable, {}};
        }
        if (!secret_item_load_secret_sync(item.get(), cancellable, &raw)) {
            error.reset(raw);
            forget(error);
            return {error ? answerFor(error.get()) : SecretLookup::Answer::failed, {}};
        }
        SecretValue* value = secret_item_get_secret(item.get());
        if (!value)
            return {SecretLookup::Answer::unavailable, {}};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        SecretLookup result{SecretLookup::Answer::found, QByteArray(bytes, qsizetype(length))};
        secret_value_unref(value);
        return result;
    }

    bool store(const QByteArray& serviceName, const QByteArray& account, const QByteArray& secret)
    {
        Error error;
        SecretService* secrets = ensureService(error);
        if (!secrets)
            return false;
        const auto attrs = attributes(serviceName, account);
        const QByteArray label = "Ferrow: " + serviceName + " (" + account + ")";
        SecretValue* value = secret_value_new(secret.constData(), secret.size(), "application/octet-stream");
        GError* raw = nullptr;
        // The default collection (the login keyring), replacing an item with the same attributes.
        const gboolean stored =
            secret_service_store_sync(secrets, &schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                      label.constData(), value, cancellable, &raw);
        secret_value_unref(value);
        error.reset(raw);
        forget(error);
        return stored && !error;
    }

    bool remove(const QByteArray& serviceName, const QByteArray& account)
    {
        Error error;
        SecretService* secrets = ensureService(error);
        if (!secrets)
            return false;
        const auto attrs = attributes(serviceName, account);
        GError* raw = nullptr;
        // False without an error means there was nothing to remove.
        secret_service_clear_sync(secrets, &schema(), attrs.get(), cancellable, &raw);
        error.reset(raw);
        forget(error);
        return !error;
    }
};

LibSecretStore::LibSecretStore() : m_worker(std::make_shared<Worker>())
{
    // One thread that stays: the calls run in order and a proxy is used on the thread that made it.
    m_worker->pool.setMaxThreadCount(1);
    m_worker->pool.setExpiryTimeout(-1);
}

LibSecretStore::~LibSecretStore()
{
    g_cancellable_cancel(m_worker->cancellable);
    m_worker->pool.waitForDone();
}

namespace {

// Runs `work` on the worker's thread and resumes the caller on its own thread with the result.
template <typename Result, typename Worker, typename Work>
QCoro::Task<Result> runOn(std::shared_ptr<Worker> worker, Work work)
{
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    worker->pool.start([promise, worker, work = std::move(work)]() mutable {
        promise->addResult(work(*worker));
        promise->finish();
    });
    co_return co_await future;
}

} // namespace

// Not coroutines themselves: g++ 12 destroys a capturing lambda twice when it is a temporary inside a
// co_await expression, so the lambda goes straight into the one coroutine that runs it.
QCoro::Task<SecretLookup> LibSecretStore::lookup(QString service, QString account)
{
    return runOn<SecretLookup>(
        m_worker, [s = service.toUtf8(), a = account.toUtf8()](Worker& w) { return w.lookup(s, a); });
}

QCoro::Task<bool> LibSecretStore::store(QString service, QString account, QByteArray secret)
{
    return runOn<bool>(m_worker, [s = service.toUtf8(), a = account.toUtf8(), secret](Worker& w) {
        return w.store(s, a, secret);
    });
}

QCoro::Task<bool> LibSecretStore::remove(QString service, QString account)
{
    return runOn<bool>(m_worker,
                       [s = service.toUtf8(), a = account.toUtf8()](Worker& w) { return w.remove(s, a); });
}

} // namespace Ferrow
