/* A native extension library for the loading tests: its init export leaves
   the root value undefined, so the loader unloads it and answers null. */
__attribute__((visibility("default"))) void VorlixLibraryInit(const void* api, void* root) {
  (void)api;
  (void)root;
}
