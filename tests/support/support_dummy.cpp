// Keeps the support library non-empty on every platform; nothing to see here.
namespace qtest { int support_library_anchor = 0; }
