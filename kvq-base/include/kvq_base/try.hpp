#pragma once

#include <expected>
#include <utility>

// Early return of the error of a std::expected (the compiler's std::expected
// has no and_then/transform yet).
//   KVQ_TRY(auto count, reader.u32_at(8, "BIGF count"));
//   KVQ_TRY_VOID(reader.expect_magic("BIGF", "BIGF"));
#define KVQ_CAT_INNER(a, b) a##b
#define KVQ_CAT(a, b) KVQ_CAT_INNER(a, b)
#define KVQ_TRY_IMPL(tmp, decl, expr)                                  \
  auto tmp = (expr);                                                   \
  if (!tmp) return ::std::unexpected(::std::move(tmp).error());        \
  decl = ::std::move(*tmp)
#define KVQ_TRY(decl, expr) KVQ_TRY_IMPL(KVQ_CAT(kvq_try_, __LINE__), decl, expr)
#define KVQ_TRY_VOID(expr)                                                        \
  do {                                                                            \
    auto kvq_try_void = (expr);                                                   \
    if (!kvq_try_void) return ::std::unexpected(::std::move(kvq_try_void).error()); \
  } while (0)
