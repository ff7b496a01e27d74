#include "update/whole_inflater.h"

#include <libdeflate.h>

WholeInflater::WholeInflater() : decompressor_(libdeflate_alloc_decompressor()) {}

WholeInflater::~WholeInflater() {
    libdeflate_free_decompressor(decompressor_);
}

std::vector<char>& WholeInflater::Sized(std::optional<ReusedBuffer>& buffer, std::size_t size) {
    if (!buffer) buffer.emplace(size);
    std::vector<char>& bytes = buffer->Bytes();
    if (bytes.size() < size) bytes.resize(size);
    return bytes;
}

char* WholeInflater::InputRoom(std::size_t size) {
    return Sized(input_, size).data();
}

std::optional<std::string_view> WholeInflater::Inflate(std::string_view data,
                                                       std::size_t declared_size) {
    if (!decompressor_) return std::nullopt;
    // One byte at least, so that an empty item has somewhere to point.
    std::vector<char>& output = Sized(output_, declared_size + 1);
    std::size_t produced = 0;
    // Data that would inflate past the declared size fails with
    // LIBDEFLATE_INSUFFICIENT_SPACE, as damaged.
    const libdeflate_result result = libdeflate_deflate_decompress(
        decompressor_, data.data(), data.size(), output.data(), declared_size, &produced);
    if (result != LIBDEFLATE_SUCCESS) return std::nullopt;
    return std::string_view(output.data(), produced);
}
