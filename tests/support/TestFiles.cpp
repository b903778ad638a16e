// Whole-file reads and writes and the private temporary folder of TestFiles.h.
#include "TestFiles.h"

#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

namespace {

fs::path FromUtf8(std::string_view text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string ToUtf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

template <class Out>
Out ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Out(std::istreambuf_iterator<char>(in), {});
}
template std::string ReadFile<std::string>(const fs::path& path);
template Bytes ReadFile<Bytes>(const fs::path& path);

bool WriteFile(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out.flush());
}

bool WriteFile(const fs::path& path, const Bytes& bytes)
{
    return WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TempFolder::TempFolder(std::string_view prefix)
{
    // Test programs run side by side: a random name, taken only if it is new.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = fs::temp_directory_path() / FromUtf8(std::string(prefix) + std::to_string(random()));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            m_path = candidate;
            return;
        }
    }
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    if (!m_path.empty())
        fs::remove_all(m_path, ec);
}

std::string TempFolder::Utf8() const
{
    return ToUtf8(m_path);
}

std::string TempFolder::File(std::string_view name) const
{
    return ToUtf8(m_path / FromUtf8(name));
}
