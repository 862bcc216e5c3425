// Registry values on Windows: the registry itself, read as text whatever
// the value's type.
#include "registry.h"

#include <windows.h>

#include <new>

namespace {

HKEY root_of(vl_registry_hive hive) {
    return hive == vl_registry_hive::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// An open key, closed when it goes.
class open_key {
  public:
    open_key(vl_registry_hive hive, std::string_view key, REGSAM access) {
        const std::string name(key);
        if (RegOpenKeyExA(root_of(hive), name.c_str(), 0, access, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    open_key(const open_key &) = delete;
    open_key &operator=(const open_key &) = delete;
    ~open_key() {
        if (key_)
            RegCloseKey(key_);
    }
    explicit operator bool() const { return key_ != nullptr; }
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

} // namespace

std::optional<std::string> vl_registry_get(vl_registry_hive hive, std::string_view key,
                                           std::string_view name) {
    open_key k(hive, key, KEY_QUERY_VALUE);
    if (!k)
        return std::nullopt;
    const std::string value_name(name);
    // The size first, then a buffer of that size and one more octet.
    DWORD size = 0;
    if (RegQueryValueExA(k.get(), value_name.c_str(), nullptr, nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    std::string data(static_cast<size_t>(size) + 1, '\0');
    if (RegQueryValueExA(k.get(), value_name.c_str(), nullptr, nullptr,
                         reinterpret_cast<BYTE *>(data.data()), &size) != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    // A text value's stored terminator is not part of the text.
    while (!data.empty() && data.back() == '\0')
        data.pop_back();
    return data;
}

uint32_t vl_registry_query(vl_registry_hive hive, std::string_view key, std::string_view name,
                           uint32_t *type, std::string *data) {
    const std::string key_name(key);
    HKEY k = nullptr;
    LSTATUS rc = RegOpenKeyExA(root_of(hive), key_name.c_str(), 0, KEY_QUERY_VALUE, &k);
    if (rc != ERROR_SUCCESS)
        return static_cast<uint32_t>(rc);
    const std::string value_name(name);
    DWORD value_type = 0;
    DWORD size = 0;
    rc = RegQueryValueExA(k, value_name.c_str(), nullptr, &value_type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        try {
            std::string buffer(static_cast<size_t>(size) + 1, '\0');
            rc = RegQueryValueExA(k, value_name.c_str(), nullptr, &value_type,
                                  reinterpret_cast<BYTE *>(buffer.data()), &size);
            if (rc == ERROR_SUCCESS) {
                buffer.resize(size);
                if (value_type == REG_SZ || value_type == REG_EXPAND_SZ)
                    while (!buffer.empty() && buffer.back() == '\0')
                        buffer.pop_back();
                *type = value_type;
                *data = std::move(buffer);
            }
        } catch (const std::bad_alloc &) {
            rc = ERROR_OUTOFMEMORY;
        }
    }
    RegCloseKey(k);
    return static_cast<uint32_t>(rc);
}

std::vector<std::string> vl_registry_value_names(vl_registry_hive hive, std::string_view key) {
    std::vector<std::string> names;
    open_key k(hive, key, KEY_QUERY_VALUE);
    if (!k)
        return names;
    // Value names are at most 16383 characters.
    std::string name(16384, '\0');
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumValueA(k.get(), index, name.data(), &length, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name.data(), length);
    }
    return names;
}

bool vl_registry_key_exists(vl_registry_hive hive, std::string_view key) {
    return static_cast<bool>(open_key(hive, key, KEY_READ));
}

bool vl_registry_set(vl_registry_hive hive, std::string_view key, std::string_view name,
                     std::string_view value) {
    if (name.empty() || key.empty())
        return false;
    const std::string key_name(key);
    HKEY k = nullptr;
    if (RegCreateKeyExA(root_of(hive), key_name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return false;
    const std::string value_name(name);
    const std::string data(value);
    const LSTATUS rc = RegSetValueExA(k, value_name.c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE *>(data.c_str()),
                                      static_cast<DWORD>(data.size() + 1));
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

bool vl_registry_delete_value(vl_registry_hive hive, std::string_view key, std::string_view name) {
    open_key k(hive, key, KEY_SET_VALUE);
    if (!k)
        return false;
    const std::string value_name(name);
    return RegDeleteValueA(k.get(), value_name.c_str()) == ERROR_SUCCESS;
}

bool vl_registry_delete_key(vl_registry_hive hive, std::string_view key) {
    if (key.empty())
        return false;
    const std::string key_name(key);
    // Given a sub-key, the tree call removes that key with everything below.
    return RegDeleteTreeA(root_of(hive), key_name.c_str()) == ERROR_SUCCESS;
}
