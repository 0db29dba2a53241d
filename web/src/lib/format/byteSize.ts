const KB = 1024;
const MB = 1024 * KB;

/** "512 B", "1.5 KB", "2.0 MB": bytes, then kilobytes and megabytes of 1024 with one decimal. */
export function formatByteSize(bytes: number): string {
	if (bytes < KB) return `${bytes} B`;
	if (bytes < MB) return `${(bytes / KB).toFixed(1)} KB`;
	return `${(bytes / MB).toFixed(1)} MB`;
}
