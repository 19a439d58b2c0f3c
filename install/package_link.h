// The second name a hand-over pass gives the package, so that it can be put back under
// its own name even if the packaged tool removes or replaces it.
#pragma once

struct PackageLink {
  char LinkPath[513];
  char TargetPath[513];
  int Linked;  // 1 when this pass created the hard link
};

// Hard link LinkPath -> TargetPath. 0, or -1 (logged).
int UPDATE_LinkPackage(PackageLink* link);

// After the pass: when it made the link, puts the package back under TargetPath from
// LinkPath (or drops LinkPath when both still name the same file). A failed rename is
// logged only.
void UPDATE_RestorePackage(const PackageLink* link);
