#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "veltrona/veltrona.h"

// The element types of the CiA 301 data-type codes with a typed accessor, in code order: INTEGER8 (2),
// INTEGER16, INTEGER32, UNSIGNED8, UNSIGNED16, UNSIGNED32 and REAL32 (8).
using ElementTypes = std::tuple<int8_t, int16_t, int32_t, uint8_t, uint16_t, uint32_t, float>;

constexpr int FirstElementTypeCode = VELTRONA_INTEGER8;
constexpr int LastElementTypeCode = FirstElementTypeCode + int(std::tuple_size_v<ElementTypes>) - 1;

namespace typecode_detail {

template <typename T, typename Tuple>
struct IndexOf;
template <typename T, typename... Rest>
struct IndexOf<T, std::tuple<T, Rest...>> : std::integral_constant<std::size_t, 0> {};
template <typename T, typename First, typename... Rest>
struct IndexOf<T, std::tuple<First, Rest...>>
    : std::integral_constant<std::size_t, 1 + IndexOf<T, std::tuple<Rest...>>::value> {};

}  // namespace typecode_detail

// Data-type code of each element type.
template <typename T>
struct TypeCode : std::integral_constant<int, FirstElementTypeCode +
                                                  int(typecode_detail::IndexOf<T, ElementTypes>::value)> {};

static_assert(TypeCode<int32_t>::value == VELTRONA_INTEGER32);
static_assert(TypeCode<uint8_t>::value == VELTRONA_UNSIGNED8);
static_assert(TypeCode<float>::value == VELTRONA_REAL32 && LastElementTypeCode == VELTRONA_REAL32);

// Names an element type as a value: f(TypeTag<T>{}) takes T as typename decltype(tag)::type.
template <typename T>
struct TypeTag {
    using type = T;
};

namespace typecode_detail {

template <typename R, typename F, std::size_t... I>
R visit(int position, F& f, std::index_sequence<I...>, R none) {
    R result = std::move(none);
    (void)((position == int(I) ? (result = f(TypeTag<std::tuple_element_t<I, ElementTypes>>{}), true)
                               : false) ||
           ...);
    return result;
}

}  // namespace typecode_detail

// The one switch over data-type codes: f(TypeTag<T>{}) with the element type T of code; `none` (by
// default R{}: no object, false, empty) for a code without one.
template <typename R, typename F>
R withElementType(int code, F&& f, R none = R{}) {
    return typecode_detail::visit<R>(code - FirstElementTypeCode, f,
                                     std::make_index_sequence<std::tuple_size_v<ElementTypes>>{},
                                     std::move(none));
}
