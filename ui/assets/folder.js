// Turns the folder picked in the dialog into the installation folder: the product's own subfolder.

const kProductFolder = "KORVALIS";

// A path already ending in the product name (any case) is kept; otherwise the product folder is
// appended with the path's own separator: a backslash if it has one anywhere, else a slash.
export function installFolderFor(chosen) {
  if (chosen.toLowerCase().endsWith(kProductFolder.toLowerCase())) return chosen;
  const separator = chosen.includes("\\") ? "\\" : "/";
  return chosen.endsWith(separator)
    ? chosen + kProductFolder
    : chosen + separator + kProductFolder;
}
