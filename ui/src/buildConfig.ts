declare const __CORVIX_INFERENCE_TOKEN__: string;
declare const __CORVIX_DOWNLOAD_URL__: string;

/** Bearer token sent to the local inference server with every chat request. */
export const inferenceToken: string = __CORVIX_INFERENCE_TOKEN__;
/** The maker's download page, opened in the system browser. */
export const downloadUrl: string = __CORVIX_DOWNLOAD_URL__;
