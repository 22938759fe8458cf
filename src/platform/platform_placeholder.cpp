// The platform layer's sources are added beside this file.
