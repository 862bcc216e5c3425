#include "registry.h"

#include <new>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#ifndef VARLUNE_REGISTRY_DIR
#define VARLUNE_REGISTRY_DIR "/var/lib/varlune/registry"
#endif

namespace {

struct reg_key {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
};
using hive_data = std::vector<reg_key>;

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

bool is_below(std::string_view key, std::string_view parent) {
    return key.size() > parent.size() && key[parent.size()] == '\\' &&
           same_name(key.substr(0, parent.size()), parent);
}

std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[i + 1];
            if (next == '\\' || next == 'n' || next == 'r') {
                out += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

hive_data load(vl_registry_hive hive) {
    hive_data data;
    std::ifstream in(vl_registry_file(hive));
    std::string line;
    reg_key *current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            size_t close = line.rfind(']');
            std::string name =
                line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            current = nullptr;
            for (auto &k : data)
                if (same_name(k.name, name))
                    current = &k;
            if (!current) {
                data.push_back({std::move(name), {}});
                current = &data.back();
            }
            continue;
        }
        size_t eq = line.find('=');
        if (!current || eq == std::string::npos || eq == 0)
            continue;
        std::string name = line.substr(0, eq);
        std::string value = unescape(std::string_view(line).substr(eq + 1));
        bool replaced = false;
        for (auto &v : current->values)
            if (same_name(v.first, name)) {
                v.second = std::move(value);
                replaced = true;
                break;
            }
        if (!replaced)
            current->values.emplace_back(std::move(name), std::move(value));
    }
    return data;
}

bool make_dirs(const std::string &dir) {
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/')
            continue;
        std::string part = dir.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool store(vl_registry_hive hive, const hive_data &data) {
    std::ostringstream text;
    for (const auto &k : data) {
        text << '[' << k.name << "]\n";
        for (const auto &[name, value] : k.values)
            text << name << '=' << escape(value) << '\n';
    }
    std::string body = text.str();
    std::string file = vl_registry_file(hive);
    if (!make_dirs(vl_registry_dir()))
        return false;
    std::string tmp = file + ".XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const char *p = body.data();
    size_t left = body.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (close(fd) != 0)
        ok = false;
    if (ok && std::rename(tmp.c_str(), file.c_str()) == 0)
        return true;
    unlink(tmp.c_str());
    return false;
}

reg_key *find_key(hive_data &data, std::string_view key) {
    for (auto &k : data)
        if (same_name(k.name, key))
            return &k;
    return nullptr;
}

bool name_fits(std::string_view name) {
    return !name.empty() && name.find_first_of("=\n\r") == std::string_view::npos &&
           name[0] != '[' && name[0] != '#' && name[0] != ';';
}

} // namespace

std::string vl_registry_dir() {
    const char *dir = std::getenv("VARLUNE_REGISTRY_DIR");
    return dir && *dir ? dir : VARLUNE_REGISTRY_DIR;
}

std::string vl_registry_file(vl_registry_hive hive) {
    return vl_registry_dir() +
           (hive == vl_registry_hive::current_user ? "/current_user.txt" : "/local_machine.txt");
}

std::optional<std::string> vl_registry_get(vl_registry_hive hive, std::string_view key,
                                           std::string_view name) {
    hive_data data = load(hive);
    if (reg_key *k = find_key(data, key))
        for (auto &v : k->values)
            if (same_name(v.first, name))
                return std::move(v.second);
    return std::nullopt;
}

uint32_t vl_registry_query(vl_registry_hive hive, std::string_view key, std::string_view name,
                           uint32_t *type, std::string *data) {
    try {
        std::optional<std::string> value = vl_registry_get(hive, key, name);
        if (!value)
            return VL_REGISTRY_NOT_FOUND;
        *type = VL_REGISTRY_SZ;
        *data = std::move(*value);
        return 0;
    } catch (const std::bad_alloc &) {
        return VL_REGISTRY_OUT_OF_MEMORY;
    }
}

std::vector<std::string> vl_registry_value_names(vl_registry_hive hive, std::string_view key) {
    std::vector<std::string> names;
    hive_data data = load(hive);
    if (reg_key *k = find_key(data, key))
        for (auto &v : k->values)
            names.push_back(std::move(v.first));
    return names;
}

bool vl_registry_key_exists(vl_registry_hive hive, std::string_view key) {
    hive_data data = load(hive);
    return find_key(data, key) != nullptr;
}

bool vl_registry_set(vl_registry_hive hive, std::string_view key, std::string_view name,
                     std::string_view value) {
    if (!name_fits(name) || key.empty() || key.find_first_of("\n\r") != std::string_view::npos)
        return false;
    hive_data data = load(hive);
    reg_key *k = find_key(data, key);
    if (!k) {
        data.push_back({std::string(key), {}});
        k = &data.back();
    }
    bool replaced = false;
    for (auto &v : k->values)
        if (same_name(v.first, name)) {
            v.second = value;
            replaced = true;
        }
    if (!replaced)
        k->values.emplace_back(std::string(name), std::string(value));
    return store(hive, data);
}

bool vl_registry_delete_value(vl_registry_hive hive, std::string_view key, std::string_view name) {
    hive_data data = load(hive);
    reg_key *k = find_key(data, key);
    if (!k)
        return false;
    auto before = k->values.size();
    std::erase_if(k->values, [&](const auto &v) { return same_name(v.first, name); });
    return k->values.size() != before && store(hive, data);
}

bool vl_registry_delete_key(vl_registry_hive hive, std::string_view key) {
    hive_data data = load(hive);
    auto before = data.size();
    std::erase_if(
        data, [&](const reg_key &k) { return same_name(k.name, key) || is_below(k.name, key); });
    return data.size() != before && store(hive, data);
}
