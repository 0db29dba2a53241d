/** The launch's one restore of the previous run's note: the first caller gets it. */
let claimed = false;

export const launchRestore = {
	claim(): boolean {
		if (claimed) return false;
		claimed = true;
		return true;
	}
};
