// Atoms: plain numbers from 100 up, handed out on first use and kept for the whole process
// in two maps, so that XInternAtom and XGetAtomName are inverse to each other.
#include "x11_win32/internal.h"

#include <cstdlib>
#include <cstring>

std::map<std::string, Atom> g_atoms;
std::map<Atom, std::string> g_atom_names;
Atom g_next_atom = 100;

Atom XInternAtom(Display*, const char* name, Bool only_if_exists) {
  Lock lock(g_mu);
  const std::string key = name ? name : "";
  auto it = g_atoms.find(key);
  if (it != g_atoms.end()) return it->second;
  if (only_if_exists) return 0;
  const Atom atom = g_next_atom++;
  g_atoms[key] = atom;
  g_atom_names[atom] = key;
  return atom;
}

char* XGetAtomName(Display*, Atom atom) {
  Lock lock(g_mu);
  auto it = g_atom_names.find(atom);
  if (it == g_atom_names.end()) return nullptr;
  char* copy = static_cast<char*>(std::malloc(it->second.size() + 1));
  if (copy) std::memcpy(copy, it->second.c_str(), it->second.size() + 1);
  return copy;
}
