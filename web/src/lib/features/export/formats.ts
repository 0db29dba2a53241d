/** The copy conversions and the naming and packaging of exported files, in one place. */
export { exportFileName, exportSlug, frontmatterForExport } from './naming';
export { restoreMarkersAndComments, textWithComments } from './copyPreparation';
export { richTextCopyHtml } from './richText';
export { linkedinCopyHtml, linkedinCopyText } from './linkedin';
export { downloadBlob, downloadHtml, standaloneHtml } from './downloads';
