/** A confirmation a screen has asked and not yet had answered, with what "yes" runs. */
export interface ConfirmQuestion {
	title: string;
	message: string;
	confirmText: string;
	dangerous?: boolean;
	run: () => Promise<void> | void;
}
