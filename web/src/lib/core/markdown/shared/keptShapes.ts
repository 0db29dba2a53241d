/**
 * Object shapes kept for the page's life. The script engine forgets the shape of a class's
 * objects at a full collection that finds none of them left, and throws away the optimised
 * code that checked for that shape: a collection between two notes (the engine runs one when
 * the page idles) sends the next load and save back through the compiler. One instance of
 * each class that a round trip makes by the thousand, made as the round trip makes them and
 * kept here, holds its shape.
 */
const kept: object[] = [];

/** Keeps `instances` for the page's life (see above). */
export function keepShapes(...instances: object[]): void {
	for (const instance of instances) kept.push(instance);
}
