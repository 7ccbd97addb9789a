/*
 * Turns a command's path argument into a normalised path. resolvePath folds backslashes to
 * slashes, joins a relative argument onto the current directory and drops ".." components in a
 * single character scan. collapseSeparators squeezes doubled separators, and changeDirectoryTarget
 * rewrites CWD's special arguments before resolving and collapsing.
 */
#include "ftp/PathResolution.h"

namespace pt::ftp {

namespace {
// Replaces non-overlapping matches left to right and never rescans what it produced. For example,
// "///" with "//" -> "/" gives "//".
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const auto hit = text.find(from, pos);
        if (hit == std::string::npos) {
            out.append(text, pos, std::string::npos);
            return out;
        }
        out.append(text, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
}
} // namespace

std::string resolvePath(std::string_view argument, std::string_view currentDirectory) {
    std::string a(argument);
    for (auto& c : a) {
        if (c == '\\') {
            c = '/';
        }
    }
    // An absolute argument is returned with its "." and ".." components left untouched.
    if (!a.empty() && a.front() == '/') {
        return a;
    }
    const bool keepTrailing = a.empty() || a.back() == '/';
    std::string w(currentDirectory);
    if (!w.empty() && w.back() != '/') {
        w += '/';
    }
    w += a;

    std::string r;
    // Example: current "/a/b" and argument "../c" give w "/a/b/../c". At the first '.', r is
    // "/a/b/", which pops back to "/a/", the second '.' is skipped, the following '/' adds
    // nothing, and the result is "/a/c".
    for (std::size_t i = 0; i < w.size(); ++i) {
        const char c = w[i];
        if (c == '/') {
            // A leading '/' starts the result at root, and later runs of '/' fold into one because
            // a '/' is only added when r does not already end in one.
            if (i == 0) {
                r = "/";
            } else if (r.empty() || r.back() != '/') {
                r += '/';
            }
        } else if (c == '.' && !r.empty() && r.back() == '/' && i + 1 < w.size() && w[i + 1] == '.') {
            // A ".." component: drop the component before it.
            r.pop_back();
            while (!r.empty() && r.back() != '/') {
                r.pop_back();
            }
            ++i;
        } else {
            r += c;
        }
    }
    // Root keeps its "/". Other paths lose a trailing '/' unless the argument was empty or ended
    // in one.
    if (r != "/" && !r.empty() && r.back() == '/' && !keepTrailing) {
        r.pop_back();
    }
    return r;
}

std::string collapseSeparators(std::string path) {
    path = replaceAll(std::move(path), "//", "/");
    path = replaceAll(std::move(path), "\\\\", "\\");
    path = replaceAll(std::move(path), "/\\", "/");
    path = replaceAll(std::move(path), "\\/", "/");
    return path;
}

// Example: ".." under "/a/b" becomes "../", which resolves to "/a/" and keeps its trailing slash.
// "sub/" under "/a" loses its slash and becomes "/a/sub".
std::string changeDirectoryTarget(std::string_view argument, std::string_view currentDirectory) {
    std::string a(argument);
    if (!a.empty() && (a.back() == '/' || a.back() == '\\')) {
        a.pop_back();
    }
    if (a.empty()) {
        a = "/";
    } else if (a == "..") {
        a = "../";
    } else if (a == ".") {
        a = std::string(currentDirectory);
    }
    return collapseSeparators(resolvePath(a, currentDirectory));
}

} // namespace pt::ftp
