"""The Unicode map file's layout for the script tests, read from its one definition,
lib/map_format.h, so that no script restates it.

Every `inline constexpr <integer type> kName = <expression>;` of the header becomes an attribute
of this module named after it (kHeaderSize, kSingleByteFileSize, ...). The expressions may use
integers and the names defined before them, with + - * and parentheses; definitions through the
header's functions are left out.
"""

import ast
import os
import re

_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_HEADER = os.path.join(_ROOT, "lib", "map_format.h")

_DEFINITION = re.compile(
    r"^inline constexpr (?:size_t|uint16_t|uint32_t|int) (k\w+) = ([^;]+);", re.M)


def _evaluate(expression, names):
    def value(node):
        if isinstance(node, ast.Constant) and isinstance(node.value, int):
            return node.value
        if isinstance(node, ast.Name) and node.id in names:
            return names[node.id]
        if isinstance(node, ast.BinOp) and isinstance(node.op, (ast.Add, ast.Sub, ast.Mult)):
            left, right = value(node.left), value(node.right)
            if isinstance(node.op, ast.Add):
                return left + right
            if isinstance(node.op, ast.Sub):
                return left - right
            return left * right
        raise ValueError(f"{_HEADER}: cannot evaluate {expression!r}")

    return value(ast.parse(expression, mode="eval").body)


def _load():
    with open(_HEADER, encoding="utf-8") as f:
        text = f.read()
    names = {}
    for name, expression in _DEFINITION.findall(text):
        try:
            names[name] = _evaluate(expression.strip(), names)
        except (ValueError, SyntaxError):
            continue  # an expression through a function of the header
    # The two file sizes, as the header's file_size() computes them.
    table_offset = names["kHeaderSize"]
    names["kSingleByteFileSize"] = table_offset + names["kSingleByteTableBytes"] + \
        names["kTableBytes"]
    names["kTwoByteFileSize"] = table_offset + 2 * names["kTableBytes"]
    return names


globals().update(_load())
