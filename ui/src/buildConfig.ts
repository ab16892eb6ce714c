declare const __CORVIX_DOWNLOAD_URL__: string;

/** The maker's download page, opened in the system browser. */
export const downloadUrl: string = __CORVIX_DOWNLOAD_URL__;
