/**
 * A derived store's function that answers its previous result while the inputs it picks are
 * the same values (compared by identity), so an unrelated change of a large store does not
 * redo a pass over all of its data, and readers that compare results see no change.
 */
export function lastOf<S, const I extends readonly unknown[], R>(
	pick: (source: S) => I,
	compute: (inputs: I) => R
): (source: S) => R {
	let last: { inputs: I; result: R } | null = null;
	return (source) => {
		const inputs = pick(source);
		if (
			last &&
			last.inputs.length === inputs.length &&
			inputs.every((v, i) => v === last!.inputs[i])
		)
			return last.result;
		last = { inputs, result: compute(inputs) };
		return last.result;
	};
}
