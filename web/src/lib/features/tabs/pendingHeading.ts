/** A heading to scroll to once the file opened through a link to it has arrived. */

export interface PendingHeading {
	fileId: string;
	slug: string;
}

export class PendingHeadingSlot {
	private pending: PendingHeading | null = null;

	set(fileId: string, slug: string): PendingHeading {
		this.pending = { fileId, slug };
		return this.pending;
	}

	/** Clears the record, but only while it is still the pending one. */
	clear(record: PendingHeading): void {
		if (this.pending === record) this.pending = null;
	}

	take(fileId: string): string | null {
		if (this.pending?.fileId !== fileId) return null;
		const { slug } = this.pending;
		this.pending = null;
		return slug;
	}

	rename(from: string, to: string): void {
		if (this.pending?.fileId === from) this.pending = { ...this.pending, fileId: to };
	}
}
