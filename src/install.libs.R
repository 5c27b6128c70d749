# Installs the shared library as R does by default. kavra's sources live in
# one subfolder per subsystem, and R's check takes a src folder without a
# source file at its top level, or this file, for a package without code.
files <- Sys.glob(paste0("*", SHLIB_EXT))
if (file.exists("symbols.rds")) files <- c(files, "symbols.rds")
dest <- file.path(R_PACKAGE_DIR, paste0("libs", R_ARCH))
dir.create(dest, recursive = TRUE, showWarnings = FALSE)
file.copy(files, dest, overwrite = TRUE)
